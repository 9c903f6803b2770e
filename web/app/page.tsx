import { LandingPage } from "@/components/auth/landing-page";

export default function Page() {
  return <LandingPage />;
}
