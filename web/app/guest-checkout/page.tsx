import type { Metadata } from "next";
import { GuestCheckoutPage } from "@/components/guest-checkout/guest-checkout-page";

export const metadata: Metadata = {
  referrer: "no-referrer",
  robots: { index: false, follow: false },
};

export default function Page() {
  return <GuestCheckoutPage />;
}
