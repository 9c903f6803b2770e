// The coin scene of the sign-in pages: eight glossy coins in a slowly turning
// ring that can gather into a check mark or a cross, tinted from the primary
// colour. Loaded on demand; a page without WebGL simply has no scene.

import * as THREE from "three";

export type CoinFormation = "ring" | "check" | "cross";

export interface CoinScene {
  form(formation: CoinFormation): void;
  setTint(primary: string, dark: boolean): void;
  setReducedMotion(reduced: boolean): void;
  dispose(): void;
}

const COINS = 8;

function ringPoints(): THREE.Vector3[] {
  return Array.from({ length: COINS }, (_, i) => {
    const a = (i / COINS) * Math.PI * 2;
    return new THREE.Vector3(Math.cos(a) * 2.1, Math.sin(a) * 2.1, 0);
  });
}

function checkPoints(): THREE.Vector3[] {
  const from = new THREE.Vector3(-1.9, 0.2, 0);
  const low = new THREE.Vector3(-0.6, -1.2, 0);
  const to = new THREE.Vector3(2.0, 1.6, 0);
  const out: THREE.Vector3[] = [];
  for (let i = 0; i < 3; i++) out.push(from.clone().lerp(low, i / 3));
  for (let i = 0; i < 5; i++) out.push(low.clone().lerp(to, i / 4));
  return out;
}

function crossPoints(): THREE.Vector3[] {
  const out: THREE.Vector3[] = [];
  for (let i = 0; i < 4; i++) {
    const t = -1.8 + (i * 3.6) / 3;
    out.push(new THREE.Vector3(t, t, 0), new THREE.Vector3(t, -t, 0.01));
  }
  return out;
}

/** A light tint of the colour on white, a dark one on near-black. */
function tintOf(primary: string, dark: boolean): THREE.Color {
  const base = new THREE.Color();
  try {
    base.setStyle(primary);
  } catch {
    base.set("#000000");
  }
  return dark ? base.clone().lerp(new THREE.Color("#111111"), 0.55) : base.clone().lerp(new THREE.Color("#ffffff"), 0.6);
}

export function createCoinScene(host: HTMLElement, onCelebrated: () => void): CoinScene {
  const renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  host.appendChild(renderer.domElement);
  renderer.domElement.className = "auth-coins-canvas";

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 100);
  camera.position.set(0, 0, 9);
  scene.add(new THREE.AmbientLight(0xffffff, 0.7));
  const key = new THREE.DirectionalLight(0xffffff, 1.6);
  key.position.set(3, 4, 6);
  scene.add(key);

  const material = new THREE.MeshPhysicalMaterial({ color: 0xdddddd, metalness: 0.35, roughness: 0.18, clearcoat: 1, clearcoatRoughness: 0.08 });
  const geometry = new THREE.CylinderGeometry(0.55, 0.55, 0.14, 48);
  const group = new THREE.Group();
  scene.add(group);
  const coins = Array.from({ length: COINS }, (_, i) => {
    const coin = new THREE.Mesh(geometry, material);
    coin.rotation.x = Math.PI / 2;
    coin.userData.phase = i;
    group.add(coin);
    return coin;
  });

  let targets = ringPoints();
  coins.forEach((c, i) => c.position.copy(targets[i]));
  let formation: CoinFormation = "ring";
  let reduced = false;
  let celebrating = false;
  let frame = 0;
  let last = performance.now();

  const resize = () => {
    const { width, height } = host.getBoundingClientRect();
    renderer.setSize(Math.max(1, width), Math.max(1, height), false);
    camera.aspect = Math.max(1, width) / Math.max(1, height);
    // A tall half keeps the whole ring in view: the camera steps back as the width narrows.
    camera.position.z = camera.aspect < 1 ? 9 / camera.aspect : 9;
    camera.updateProjectionMatrix();
  };
  const sizes = new ResizeObserver(resize);
  sizes.observe(host);
  resize();

  const settled = () => coins.every((c, i) => c.position.distanceTo(targets[i]) < 0.02);

  const tick = (now: number) => {
    const dt = Math.min(0.05, (now - last) / 1000);
    last = now;
    const pull = reduced ? 1 : 1 - Math.pow(0.002, dt);
    coins.forEach((c, i) => {
      c.position.lerp(targets[i], pull);
      if (!reduced) c.rotation.z += dt * (0.6 + (i % 3) * 0.2);
    });
    if (!reduced && formation === "ring") group.rotation.z += dt * 0.15;
    if (formation !== "ring") group.rotation.z *= 1 - pull;
    renderer.render(scene, camera);
    if (celebrating && settled()) {
      celebrating = false;
      onCelebrated();
    }
    frame = requestAnimationFrame(tick);
  };
  frame = requestAnimationFrame(tick);

  return {
    form(next) {
      if (next === formation) return;
      formation = next;
      targets = next === "check" ? checkPoints() : next === "cross" ? crossPoints() : ringPoints();
      celebrating = next === "check";
    },
    setTint(primary, dark) {
      material.color.copy(tintOf(primary, dark));
    },
    setReducedMotion(value) {
      reduced = value;
    },
    dispose() {
      cancelAnimationFrame(frame);
      sizes.disconnect();
      geometry.dispose();
      material.dispose();
      renderer.dispose();
      renderer.domElement.remove();
    },
  };
}
