import { LocalKeys } from "@/lib/stored-keys";

// Runs inline, first in the body, before anything is painted: applies the
// stored light/dark choice so the first frame already has the right scheme.
export const themeBootstrapScript = `(function(){try{var t=localStorage.getItem(${JSON.stringify(
  LocalKeys.theme,
)})||"light";if(t==="system"){t=window.matchMedia("(prefers-color-scheme: dark)").matches?"dark":"light"}else if(t!=="dark"){t="light"}var r=document.documentElement;r.classList.remove("light","dark");r.classList.add(t);r.style.colorScheme=t}catch(e){}})();`;
