// The demo deployment's account. Only a build whose deployment is the demo
// carries it (next.config.ts takes it from demo-deployment.json); a build for
// a real deployment has nothing here, and the sign-in pages show no hint.

export interface DemoAccount {
  email: string;
  password: string;
}

export function demoAccount(): DemoAccount | null {
  // Next.js inlines only a literal `process.env.NAME` read.
  const text = process.env.QUORVEL_DEMO_ACCOUNT ?? "";
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (value && typeof value === "object") {
      const { email, password } = value as Record<string, unknown>;
      if (typeof email === "string" && email && typeof password === "string") return { email, password };
    }
  } catch {
    // A broken setting shows no hint.
  }
  return null;
}
