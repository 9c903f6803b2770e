import { Suspense } from "react";
import { OrderPage } from "@/components/order/order-page";

export default function Page() {
  return (
    <Suspense>
      <OrderPage />
    </Suspense>
  );
}
