// The few X11 requests the end-to-end test needs, spoken directly on the
// display's local socket: find a program's top-level window, read whether it
// is mapped and which icons it carries, and ask it to close the way a window manager's close button does
// (a WM_DELETE_WINDOW client message). The private Xvfb has no access control.
import { createConnection } from "node:net";

const pad4 = (n) => (4 - (n % 4)) % 4;

export const MapState = { unmapped: 0, unviewable: 1, viewable: 2 };

export class X11 {
  static connect(display) {
    const number = display.replace(/^:/, "").split(".")[0];
    return new Promise((done, reject) => {
      const socket = createConnection(`/tmp/.X11-unix/X${number}`);
      const x = new X11(socket);
      socket.once("error", reject);
      socket.once("connect", async () => {
        try {
          const setup = Buffer.alloc(12);
          setup.write("l", 0);  // little-endian
          setup.writeUInt16LE(11, 2);
          socket.write(setup);
          const head = await x.read(8);
          if (head[0] !== 1) throw new Error(`the X server refused the connection (${head[0]})`);
          const body = await x.read(head.readUInt16LE(6) * 4);
          const vendor = body.readUInt16LE(16);
          const formats = body[21];
          x.root = body.readUInt32LE(32 + vendor + pad4(vendor) + formats * 8);
          done(x);
        } catch (error) {
          reject(error);
        }
      });
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.buffered = Buffer.alloc(0);
    this.waiting = null;
    socket.on("data", (chunk) => {
      this.buffered = Buffer.concat([this.buffered, chunk]);
      this.wake();
    });
  }

  wake() {
    if (this.waiting && this.buffered.length >= this.waiting.size) {
      const { size, done } = this.waiting;
      this.waiting = null;
      const bytes = this.buffered.subarray(0, size);
      this.buffered = this.buffered.subarray(size);
      done(bytes);
    }
  }

  read(size) {
    return new Promise((done) => {
      this.waiting = { size, done };
      this.wake();
    });
  }

  // One request that has a reply; events in between are skipped.
  async request(bytes) {
    this.socket.write(bytes);
    for (;;) {
      const head = await this.read(32);
      if (head[0] === 0) throw new Error(`X error ${head[1]} for request ${bytes[0]}`);
      if (head[0] !== 1) continue;
      const extra = head.readUInt32LE(4) * 4;
      return extra ? Buffer.concat([head, await this.read(extra)]) : head;
    }
  }

  async atom(name) {
    const text = Buffer.from(name, "latin1");
    const req = Buffer.alloc(8 + text.length + pad4(text.length));
    req[0] = 16;  // InternAtom
    req.writeUInt16LE(req.length / 4, 2);
    req.writeUInt16LE(text.length, 4);
    text.copy(req, 8);
    return (await this.request(req)).readUInt32LE(8);
  }

  async children(window) {
    const req = Buffer.alloc(8);
    req[0] = 15;  // QueryTree
    req.writeUInt16LE(2, 2);
    req.writeUInt32LE(window, 4);
    const reply = await this.request(req);
    return Array.from({ length: reply.readUInt16LE(16) }, (_, i) => reply.readUInt32LE(32 + 4 * i));
  }

  // The property's 32-bit values (empty when it is not set), up to `longs`.
  async cardinals(window, property, longs = 64) {
    const req = Buffer.alloc(24);
    req[0] = 20;  // GetProperty, any type
    req.writeUInt16LE(6, 2);
    req.writeUInt32LE(window, 4);
    req.writeUInt32LE(property, 8);
    req.writeUInt32LE(longs, 20);
    const reply = await this.request(req);
    if (reply[1] !== 32) return [];
    return Array.from({ length: reply.readUInt32LE(16) }, (_, i) => reply.readUInt32LE(32 + 4 * i));
  }

  // The window's icons from _NET_WM_ICON: [{ width, height, argb }], each
  // pixel one 32-bit value 0xAARRGGBB.
  async icons(window) {
    const values = await this.cardinals(window, await this.atom("_NET_WM_ICON"), 1 << 20);
    const found = [];
    for (let i = 0; i + 2 <= values.length;) {
      const [width, height] = [values[i], values[i + 1]];
      const end = i + 2 + width * height;
      if (!width || !height || end > values.length) break;
      found.push({ width, height, argb: values.slice(i + 2, end) });
      i = end;
    }
    return found;
  }

  // The property's bytes as text (empty when it is not set).
  async text(window, property) {
    const req = Buffer.alloc(24);
    req[0] = 20;  // GetProperty, any type
    req.writeUInt16LE(6, 2);
    req.writeUInt32LE(window, 4);
    req.writeUInt32LE(property, 8);
    req.writeUInt32LE(1024, 20);
    const reply = await this.request(req);
    if (reply[1] !== 8) return "";
    return reply.subarray(32, 32 + reply.readUInt32LE(16)).toString("utf8");
  }

  // The names of the atoms a property lists (such as _NET_WM_STATE).
  async atomNames(window, property) {
    const names = [];
    for (const atom of await this.cardinals(window, await this.atom(property))) {
      const req = Buffer.alloc(8);
      req[0] = 17;  // GetAtomName
      req.writeUInt16LE(2, 2);
      req.writeUInt32LE(atom, 4);
      const reply = await this.request(req);
      names.push(reply.subarray(32, 32 + reply.readUInt16LE(8)).toString("latin1"));
    }
    return names;
  }

  // The window's depth, size and position on the root window.
  async geometry(window) {
    const req = Buffer.alloc(8);
    req[0] = 14;  // GetGeometry
    req.writeUInt16LE(2, 2);
    req.writeUInt32LE(window, 4);
    const reply = await this.request(req);
    const moved = Buffer.alloc(16);
    moved[0] = 40;  // TranslateCoordinates of its corner to the root
    moved.writeUInt16LE(4, 2);
    moved.writeUInt32LE(window, 4);
    moved.writeUInt32LE(this.root, 8);
    const at = await this.request(moved);
    return { depth: reply[1], width: reply.readUInt16LE(16), height: reply.readUInt16LE(18),
      x: at.readInt16LE(12), y: at.readInt16LE(14) };
  }

  // The client windows a window manager lists (_NET_CLIENT_LIST, or its
  // stacking order bottom to top) with their titles.
  async clients(stacking = false) {
    const list = await this.cardinals(this.root, await this.atom(stacking ? "_NET_CLIENT_LIST_STACKING" : "_NET_CLIENT_LIST"), 1024);
    const name = await this.atom("_NET_WM_NAME");
    // One request at a time: replies are read in order from one stream.
    const found = [];
    for (const window of list) found.push({ window, title: await this.text(window, name) });
    return found;
  }

  async activeWindow() {
    return (await this.cardinals(this.root, await this.atom("_NET_ACTIVE_WINDOW")))[0] ?? 0;
  }

  async mapState(window) {
    const req = Buffer.alloc(8);
    req[0] = 3;  // GetWindowAttributes
    req.writeUInt16LE(2, 2);
    req.writeUInt32LE(window, 4);
    return (await this.request(req))[26];
  }

  // The mapped top-level windows of process `pid`.
  async windowsOf(pid) {
    const netWmPid = await this.atom("_NET_WM_PID");
    const found = [];
    for (const window of await this.children(this.root)) {
      const [owner] = await this.cardinals(window, netWmPid);
      if (owner === pid && (await this.mapState(window)) === MapState.viewable) found.push(window);
    }
    return found;
  }

  async askToClose(window) {
    const protocols = await this.atom("WM_PROTOCOLS");
    const deleteWindow = await this.atom("WM_DELETE_WINDOW");
    const req = Buffer.alloc(44);
    req[0] = 25;  // SendEvent to the window's owner
    req.writeUInt16LE(11, 2);
    req.writeUInt32LE(window, 4);
    req[12] = 33;  // ClientMessage
    req[13] = 32;
    req.writeUInt32LE(window, 16);
    req.writeUInt32LE(protocols, 20);
    req.writeUInt32LE(deleteWindow, 24);  // data: the protocol, then CurrentTime
    this.socket.write(req);
  }

  close() {
    this.socket.destroy();
  }
}
