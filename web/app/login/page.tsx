import type { Metadata } from "next";
import { AuthPage } from "@/components/auth/auth-page";

export const metadata: Metadata = {
  title: "Login",
  description: "Log in to continue your global access.",
  openGraph: { title: "Login", description: "Log in to continue your global access." },
  twitter: { card: "summary", title: "Login", description: "Log in to continue your global access." },
};

export default function Page() {
  return <AuthPage mode="login" />;
}
