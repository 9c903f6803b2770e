const labels: Record<string, string> = {
  vless: "VLESS",
  vmess: "VMess",
  ss: "Shadowsocks",
  shadowsocks: "Shadowsocks",
  ssr: "ShadowsocksR",
  shadowsocksr: "ShadowsocksR",
  trojan: "Trojan",
  hysteria: "Hysteria",
  hysteria2: "Hysteria2",
  hy2: "Hysteria2",
  tuic: "TUIC",
  wireguard: "WireGuard",
  socks5: "SOCKS5",
  socks: "SOCKS",
  http: "HTTP",
  https: "HTTPS",
  anytls: "AnyTLS",
  mieru: "Mieru",
};

/** The protocol's name as people write it; a kind this table does not know is shown as the core gave it. */
export function protocolLabel(kind: string): string {
  return Object.prototype.hasOwnProperty.call(labels, kind.trim().toLowerCase()) ? labels[kind.trim().toLowerCase()] : kind;
}
