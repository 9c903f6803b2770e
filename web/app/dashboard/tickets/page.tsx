import { RouteEntrance } from "@/components/route-entrance";

export default function Page() {
  return <RouteEntrance route="tickets" />;
}
