import type { Metadata } from "next";
import { RouteEntrance } from "@/components/route-entrance";

export const metadata: Metadata = {
  referrer: "no-referrer",
  robots: { index: false, follow: false },
};

export default function Page() {
  return <RouteEntrance route="guestCheckout" />;
}
