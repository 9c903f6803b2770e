"use client";

import { Switch as SwitchPrimitive } from "radix-ui";
import type { ComponentProps, CSSProperties } from "react";
import { switchColors } from "@/lib/theme/colors";
import { usePrimaryColor } from "@/lib/theme/theme-config-provider";
import { cx } from "./cx";
import "./kit.css";

export type SwitchProps = Omit<ComponentProps<typeof SwitchPrimitive.Root>, "children">;

/**
 * An on/off switch in the brand colours. Both schemes' colours are written as
 * light-dark() pairs, so a subtree forced light or dark picks its own.
 */
export function Switch({ className, style, ...props }: SwitchProps) {
  const { primaryColor } = usePrimaryColor();
  const light = switchColors(primaryColor, false);
  const dark = switchColors(primaryColor, true);
  const vars = {
    "--switch-on": `light-dark(${light.on}, ${dark.on})`,
    "--switch-thumb-on": `light-dark(${light.thumb}, ${dark.thumb})`,
    ...style,
  } as CSSProperties;
  return (
    <SwitchPrimitive.Root className={cx("kit-switch", className)} style={vars} {...props}>
      <SwitchPrimitive.Thumb className="kit-switch-thumb" />
    </SwitchPrimitive.Root>
  );
}
