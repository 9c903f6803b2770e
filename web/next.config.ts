import type { NextConfig } from "next";

// The window loads the UI from a table of files built into the executable, so
// the build must be a plain static export: one folder per route holding its
// index.html, and nothing that needs a server at run time.
const nextConfig: NextConfig = {
  output: "export",
  trailingSlash: true,
  images: { unoptimized: true },
  reactStrictMode: true,
  poweredByHeader: false,
};

export default nextConfig;
