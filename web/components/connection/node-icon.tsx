import { cx } from "@/components/kit/cx";
import { GlobeIcon } from "./icons";
import { nodeFlagPath } from "./node-region";
import "./connection.css";

/** The round flag of the node's region (the square flag clipped round), or a globe. */
export function NodeIcon({ name, size = 28, className }: { name: string; size?: number; className?: string }) {
  const flag = name ? nodeFlagPath(name) : null;
  return (
    <span className={cx("conn-node-icon", className)} style={{ width: size, height: size }} aria-hidden="true">
      {flag ? <img src={flag} alt="" width={size} height={size} loading="lazy" draggable={false} /> : <GlobeIcon size={Math.round(size * 0.6)} />}
    </span>
  );
}
