import { Suspense } from "react";
import { StorePage } from "@/components/store/store-page";

export default function Page() {
  return (
    <Suspense>
      <StorePage />
    </Suspense>
  );
}
