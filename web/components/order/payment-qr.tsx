"use client";

import QRCode from "qrcode";
import { useEffect, useRef } from "react";

/** The payment text as a QR code: 180 px, error correction M, with its quiet margin, black on white. */
export function PaymentQr({ text, label }: { text: string; label: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (!canvas.current) return;
    canvas.current.scrollIntoView?.({ block: "nearest" });
    QRCode.toCanvas(canvas.current, text, { width: 180, margin: 4, errorCorrectionLevel: "M", color: { dark: "#000000", light: "#ffffff" } }).catch(() => undefined);
  }, [text]);
  return <canvas ref={canvas} width={180} height={180} role="img" aria-label={label} data-testid="payment-qr" className="order-qr" />;
}
