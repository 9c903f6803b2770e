import type { Metadata } from "next";

export const metadata: Metadata = {
  title: "404: This page could not be found.",
  robots: { index: false },
};

// One untranslated document for "/404.html", "/404/" and the framework's
// not-found folder: black on white, white on black when the system is dark.
const styles = `body{color:#000;background:#fff;margin:0}.not-found-code{border-right:1px solid rgba(0,0,0,.3)}@media (prefers-color-scheme:dark){body{color:#fff;background:#000}.not-found-code{border-right:1px solid rgba(255,255,255,.3)}}`;

export default function NotFound() {
  return (
    <div
      style={{
        fontFamily: 'system-ui,"Segoe UI",Roboto,Helvetica,Arial,sans-serif',
        height: "100vh",
        textAlign: "center",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      <div>
        <style dangerouslySetInnerHTML={{ __html: styles }} />
        <h1
          className="not-found-code"
          style={{ display: "inline-block", margin: "0 20px 0 0", padding: "0 23px 0 0", fontSize: 24, fontWeight: 500, verticalAlign: "top", lineHeight: "49px" }}
        >
          404
        </h1>
        <div style={{ display: "inline-block" }}>
          <h2 style={{ fontSize: 14, fontWeight: 400, lineHeight: "49px", margin: 0 }}>This page could not be found.</h2>
        </div>
      </div>
    </div>
  );
}
