import type { AnchorHTMLAttributes } from "react";

// Component pages have no router: a link is a plain anchor.
export default function Link({ href, ...rest }: AnchorHTMLAttributes<HTMLAnchorElement> & { href: string; prefetch?: boolean }) {
  const { prefetch: _prefetch, ...anchor } = rest as typeof rest & { prefetch?: boolean };
  return <a href={href} {...anchor} />;
}
