import { OrderHistoryPage } from "@/components/order-history/order-history";

export default function Page() {
  return <OrderHistoryPage />;
}
