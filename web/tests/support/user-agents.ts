// User agents of the platforms the web UI tells apart, and a way to take one on.

export const userAgents = {
  windows: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15",
  linux: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15",
  android: "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36",
  ios: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)",
};

export function useAgent(ua: string) {
  Object.defineProperty(window.navigator, "userAgent", { value: ua, configurable: true });
  Object.defineProperty(window.navigator, "language", { value: "en-US", configurable: true });
}
