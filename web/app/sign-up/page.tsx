import type { Metadata } from "next";
import { RouteEntrance } from "@/components/route-entrance";

export const metadata: Metadata = {
  title: "Sign up",
  description: "Create an account for faster global access.",
  openGraph: { title: "Sign up", description: "Create an account for faster global access." },
  twitter: { card: "summary", title: "Sign up", description: "Create an account for faster global access." },
};

export default function Page() {
  return <RouteEntrance route="signUp" />;
}
