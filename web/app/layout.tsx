import type { Metadata, Viewport } from "next";
import type { ReactNode } from "react";
import { Providers } from "@/components/providers";
import { themeBootstrapScript } from "@/lib/theme/bootstrap";
import "./globals.css";

export const metadata: Metadata = {
  title: "Quorvel Apps",
  description: "Quorvel cross-platform application shell",
};

export const viewport: Viewport = {
  width: "device-width",
  initialScale: 1,
};

export default function RootLayout({ children }: { children: ReactNode }) {
  // The pre-paint script changes the root's class and colour scheme before
  // React starts, so the root's attributes are expected to differ.
  return (
    <html lang="zh-CN" suppressHydrationWarning>
      <body>
        <script dangerouslySetInnerHTML={{ __html: themeBootstrapScript }} />
        <Providers>{children}</Providers>
      </body>
    </html>
  );
}
