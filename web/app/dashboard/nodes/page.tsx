import { Suspense } from "react";
import { NodesPage } from "@/components/nodes/nodes-page";

export default function Page() {
  return (
    <Suspense>
      <NodesPage />
    </Suspense>
  );
}
