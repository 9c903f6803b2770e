import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const client = vi.hoisted(() => ({
  available: true,
  replies: [] as { resolve: (v: unknown) => void; reject: (e: unknown) => void }[],
}));

vi.mock("@/lib/commerce/client", () => ({
  isCommerceAvailable: async () => client.available,
  listProducts: () => new Promise((resolve, reject) => client.replies.push({ resolve, reject })),
}));

import { useCatalogue } from "@/components/store/use-catalogue";

const product = { id: "p1", kind: "digital", name: "Code", revision: 1, amount_minor: 100, currency: "USD" };
const settle = () => act(async () => {
  await Promise.resolve();
  await Promise.resolve();
});

beforeEach(() => {
  client.available = true;
  client.replies = [];
});

describe("the store's catalogue source", () => {
  it("loads at once, again on focus but never twice at a time, and keeps the last catalogue when a load fails", async () => {
    const { result } = renderHook(() => useCatalogue());
    await settle();
    expect(client.replies).toHaveLength(1);
    expect(result.current).toEqual({ catalogue: null, error: false });
    // Focus while the first load runs starts nothing more.
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(client.replies).toHaveLength(1);
    await act(async () => client.replies[0].resolve({ products: [product] }));
    await settle();
    expect(result.current).toEqual({ catalogue: { products: [product] }, error: false });

    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(client.replies).toHaveLength(2);
    await act(async () => client.replies[1].reject(new Error("COMMERCE_REQUEST_FAILED")));
    await settle();
    expect(result.current).toEqual({ catalogue: { products: [product] }, error: true });

    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await settle();
    await act(async () => client.replies[2].resolve({ products: [] }));
    await settle();
    expect(result.current).toEqual({ catalogue: { products: [] }, error: false });
  });

  it("loads again when the reload counter or the product changes, and drops what arrives after it went away", async () => {
    const { result, rerender, unmount } = renderHook(({ reload, id }) => useCatalogue(reload, id), { initialProps: { reload: 0, id: null as string | null } });
    await settle();
    await act(async () => client.replies[0].resolve({ products: [product] }));
    await settle();
    rerender({ reload: 1, id: null });
    await settle();
    expect(client.replies).toHaveLength(2);
    await act(async () => client.replies[1].resolve({ products: [product] }));
    await settle();
    rerender({ reload: 1, id: "p1" });
    await settle();
    expect(client.replies).toHaveLength(3);
    const before = result.current;
    unmount();
    await act(async () => client.replies[2].resolve({ products: [] }));
    expect(result.current).toBe(before);
  });

  it("asks nothing without commerce and gives an empty catalogue", async () => {
    client.available = false;
    const { result } = renderHook(() => useCatalogue());
    await settle();
    expect(client.replies).toHaveLength(0);
    expect(result.current).toEqual({ catalogue: { products: [] }, error: false });
  });
});
