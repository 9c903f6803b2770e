import { DashboardSettings } from "@/components/settings/dashboard-settings";

export default function Page() {
  return <DashboardSettings />;
}
