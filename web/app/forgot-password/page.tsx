import type { Metadata } from "next";
import { ForgotPasswordPage } from "@/components/auth/forgot-password-page";

export const metadata: Metadata = {
  title: "Forgot password",
  description: "Reset your password to regain access.",
  openGraph: { title: "Forgot password", description: "Reset your password to regain access." },
  twitter: { card: "summary", title: "Forgot password", description: "Reset your password to regain access." },
};

export default function Page() {
  return <ForgotPasswordPage />;
}
