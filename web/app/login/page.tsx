import type { Metadata } from "next";
import { RouteEntrance } from "@/components/route-entrance";

export const metadata: Metadata = {
  title: "Login",
  description: "Log in to continue your global access.",
  openGraph: { title: "Login", description: "Log in to continue your global access." },
  twitter: { card: "summary", title: "Login", description: "Log in to continue your global access." },
};

export default function Page() {
  return <RouteEntrance route="login" />;
}
