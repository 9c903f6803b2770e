import type { Metadata } from "next";
import { AuthPage } from "@/components/auth/auth-page";

export const metadata: Metadata = {
  title: "Sign up",
  description: "Create an account for faster global access.",
  openGraph: { title: "Sign up", description: "Create an account for faster global access." },
  twitter: { card: "summary", title: "Sign up", description: "Create an account for faster global access." },
};

export default function Page() {
  return <AuthPage mode="sign-up" />;
}
