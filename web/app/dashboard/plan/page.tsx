import { Suspense } from "react";
import { PlansPage } from "@/components/plans/plans-page";

export default function Page() {
  return (
    <Suspense>
      <PlansPage />
    </Suspense>
  );
}
