import { VerifyView } from "@/components/auth/verify-view";

export default function Page() {
  return <VerifyView />;
}
