import { MorePage } from "@/components/more/more-page";

export default function Page() {
  return <MorePage />;
}
