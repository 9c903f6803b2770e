"use client";

import { createContext, useContext, type ComponentType, type ReactNode } from "react";
import { useCustomizationCode } from "./theme-config-provider";

// A deployment may replace some pieces of the UI by its own components, chosen
// by a customization code. The registry maps a code to its slots; a code that
// is not registered leaves every slot empty.

export type SlotName = "auth.visual";
export type SlotComponent = ComponentType<Record<string, unknown>>;
export type SlotTable = Partial<Record<SlotName, SlotComponent>>;

const registry = new Map<string, SlotTable>();

/** Registers the slots of one customization code (a deployment's build adds its own). */
export function registerCustomization(code: string, slots: SlotTable): void {
  registry.set(code.trim(), slots);
}

export function slotsForCode(code: string): SlotTable {
  return registry.get(code.trim()) ?? {};
}

const SlotsContext = createContext<SlotTable>({});

export function CustomizationSlots({ children }: { children: ReactNode }) {
  const code = useCustomizationCode();
  return <SlotsContext.Provider value={slotsForCode(code)}>{children}</SlotsContext.Provider>;
}

export function useSlot(name: SlotName): SlotComponent | undefined {
  return useContext(SlotsContext)[name];
}

/** Renders the slot's component with its properties, or the fallback. */
export function SlotHost({ name, props = {}, fallback = null }: { name: SlotName; props?: Record<string, unknown>; fallback?: ReactNode }) {
  const Slot = useSlot(name);
  return Slot ? <Slot {...props} /> : <>{fallback}</>;
}
