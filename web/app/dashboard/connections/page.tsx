import { ConnectionsPage } from "@/components/connections/connections-page";

export default function Page() {
  return <ConnectionsPage />;
}
