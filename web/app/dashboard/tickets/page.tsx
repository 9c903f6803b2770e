import { Suspense } from "react";
import { TicketsPage } from "@/components/tickets/tickets-page";

export default function Page() {
  return (
    <Suspense>
      <TicketsPage />
    </Suspense>
  );
}
