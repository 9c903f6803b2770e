import { CheckinHistoryPage } from "@/components/checkins/checkin-history";

export default function Page() {
  return <CheckinHistoryPage />;
}
