// A page that renders every piece of the component kit, for the browser tests.
// It is built by the tests themselves and is never part of the export.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import "@/app/globals.css";
import {
  Badge,
  Dialog,
  DialogClose,
  illustrationKinds,
  Menu,
  MenuItem,
  MenuRadioGroup,
  MenuRadioItem,
  PageIllustration,
  PageSwitcher,
  PillButton,
  RadioList,
  SegmentedControl,
  Select,
  SettingsRow,
  SettingsSection,
  ShortcutCard,
  Switch,
  TabPanel,
  Tabs,
  TextArea,
  TextField,
} from "@/components/kit";
import { LocaleProvider } from "@/lib/i18n/locale-provider";
import { BrandColorScope } from "@/lib/theme/brand-color-scope";
import { ThemeConfigProvider, useThemeConfig } from "@/lib/theme/theme-config-provider";
import { ThemeProvider } from "@/lib/theme/theme-provider";

declare global {
  interface Window {
    __kit: { events: string[]; release: () => void };
  }
}

const params = new URLSearchParams(location.search);
const primary = params.get("primary") ?? "#000000";
window.__kit = { events: [], release: () => undefined };
const log = (e: string) => window.__kit.events.push(e);

function Pieces() {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [plan, setPlan] = useState("month");
  const [channel, setChannel] = useState<string | null>("card");
  const [segment, setSegment] = useState("all");
  const [tab, setTab] = useState("purchase");
  const [on, setOn] = useState(true);
  const [off, setOff] = useState(false);
  const [page, setPage] = useState(5);
  const [language, setLanguage] = useState("en-US");

  const slow = () => {
    log("press");
    return new Promise<void>((resolve) => {
      window.__kit.release = resolve;
    });
  };

  return (
    <main style={{ padding: 16, display: "grid", gap: 24, maxWidth: 960, margin: "0 auto" }}>
      <section data-testid="buttons" style={{ display: "flex", flexWrap: "wrap", gap: 8, alignItems: "center" }}>
        <PillButton onClick={slow}>Save</PillButton>
        <PillButton variant="secondary">Cancel</PillButton>
        <PillButton variant="danger">Close all connections</PillButton>
        <PillButton variant="ghost" size="sm">More</PillButton>
        <PillButton busy>Creating order…</PillButton>
        <Badge>UDP</Badge>
        <Badge tone="success">In stock ∞</Badge>
        <Badge tone="warning">Pending</Badge>
        <Badge tone="danger">Failed</Badge>
        <Badge tone="brand">Recommended</Badge>
      </section>

      <section data-testid="switches" style={{ display: "flex", gap: 16, alignItems: "center" }}>
        <Switch aria-label="TUN mode" checked={on} onCheckedChange={setOn} data-testid="switch-on" />
        <Switch aria-label="System proxy" checked={off} onCheckedChange={setOff} data-testid="switch-off" />
        <div className="theme-dark" style={{ background: "var(--background)", padding: 8, borderRadius: 12 }}>
          <Switch aria-label="Dark switch" checked data-testid="switch-dark" />
        </div>
      </section>

      <section style={{ display: "flex", flexWrap: "wrap", gap: 16, alignItems: "center" }}>
        <SegmentedControl
          aria-label="Network"
          value={segment}
          onValueChange={setSegment}
          options={[
            { value: "all", label: "All" },
            { value: "tcp", label: "TCP" },
            { value: "udp", label: "UDP" },
          ]}
        />
        <Select
          aria-label="Language"
          value={language}
          onValueChange={(v) => {
            setLanguage(v);
            log("select:" + v);
          }}
          options={[
            { value: "en-US", label: "English" },
            { value: "zh-CN", label: "简体中文" },
            { value: "ja", label: "日本語", disabled: true },
            { value: "ru", label: "Русский" },
          ]}
        />
        <Menu label="Sort connections" trigger={<PillButton variant="secondary">Sort connections</PillButton>}>
          <MenuRadioGroup value="download" onValueChange={(v) => log("sort:" + v)}>
            <MenuRadioItem value="download">Download</MenuRadioItem>
            <MenuRadioItem value="upload">Upload</MenuRadioItem>
            <MenuRadioItem value="start">Started</MenuRadioItem>
          </MenuRadioGroup>
          <MenuItem tone="danger" onSelect={() => log("menu:close")}>
            Close all connections
          </MenuItem>
        </Menu>
        <PillButton variant="secondary" onClick={() => setDialogOpen(true)}>
          Open dialog
        </PillButton>
      </section>

      <Tabs
        aria-label="Checkout"
        value={tab}
        onValueChange={setTab}
        items={[
          { value: "purchase", label: "Purchase" },
          { value: "restore", label: "Restore an order" },
          { value: "disabled", label: "Unavailable", disabled: true },
          { value: "help", label: "Help" },
        ]}
      >
        <TabPanel value="purchase">Purchase panel</TabPanel>
        <TabPanel value="restore">Restore panel</TabPanel>
        <TabPanel value="help">Help panel</TabPanel>
      </Tabs>

      <section style={{ display: "grid", gap: 12, gridTemplateColumns: "repeat(auto-fit, minmax(220px, 1fr))" }}>
        <TextField label="Email" placeholder="you@example.com" hint="We never share it." />
        <TextField label="Code" defaultValue="12" error="Enter a whole number in range" />
        <TextArea label="Message" placeholder="Describe the problem" />
      </section>

      <SettingsSection title="Connection" description="How traffic reaches the proxy">
        <SettingsRow label="TUN mode" description="Route every application" layout="trailing">
          <Switch aria-label="TUN" checked={on} onCheckedChange={setOn} />
        </SettingsRow>
        <SettingsRow label="Language" layout="below">
          <Select aria-label="Row language" value={language} onValueChange={setLanguage} options={[{ value: "en-US", label: "English" }, { value: "ru", label: "Русский" }]} />
        </SettingsRow>
        <SettingsRow label="Bypass list" layout="stacked">
          <TextArea aria-label="Bypass" rows={2} defaultValue="localhost;127.*" />
        </SettingsRow>
      </SettingsSection>

      <div data-testid="plans">
        <RadioList
          aria-label="Choose cycle"
          value={plan}
          onValueChange={(v) => {
            setPlan(v);
            log("plan:" + v);
          }}
          columns={2}
          options={[
            { value: "month", label: "Monthly", description: "Billed every month", aside: "$5.00" },
            { value: "quarter", label: "Quarterly", description: "Billed every 3 months", aside: "$14.00" },
            { value: "half", label: "Half-year", disabled: true, reason: "This payment method is unavailable." },
            { value: "year", label: "Yearly", description: "Billed every year", aside: "$50.00" },
          ]}
        />
      </div>
      <div data-testid="channels" dir="rtl">
        <RadioList
          aria-label="Payment method"
          dir="rtl"
          value={channel}
          onValueChange={setChannel}
          options={[
            { value: "card", label: "Card" },
            { value: "wallet", label: "Wallet" },
            { value: "bank", label: "Bank" },
          ]}
        />
      </div>

      <PageSwitcher page={page} lastPage={9} total={340} pageSize={40} onPageChange={setPage} />

      <section style={{ display: "grid", gap: 12, gridTemplateColumns: "repeat(auto-fit, minmax(200px, 1fr))" }}>
        <ShortcutCard href="/dashboard/store/" label="Store" art="store" />
        <ShortcutCard href="/dashboard/more/checkins/" label="Check-in history" art="checkin-history" />
      </section>

      <section data-testid="illustrations" style={{ display: "flex", flexWrap: "wrap", gap: 8 }}>
        {illustrationKinds.map((kind) => (
          <PageIllustration key={kind} kind={kind} size={64} day={kind === "checkins" ? 7 : undefined} />
        ))}
        <PageIllustration kind="checkins" size={64} day={31} checkinState="complete" />
        <PageIllustration kind="checkins" size={64} day="09" checkinState="pending" />
      </section>

      <Dialog
        open={dialogOpen}
        onOpenChange={setDialogOpen}
        title="Close all connections"
        description="Close all active connections? Applications may reconnect automatically."
        closeLabel="Close"
        footer={
          <>
            <DialogClose asChild>
              <PillButton variant="secondary">Cancel</PillButton>
            </DialogClose>
            <PillButton variant="danger" onClick={() => log("confirm")}>
              Close all connections
            </PillButton>
          </>
        }
      />
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <ThemeProvider>
    <LocaleProvider>
      <ThemeConfigProvider>
        <BrandColorScope>
          <PrimaryFromQuery />
          <Pieces />
        </BrandColorScope>
      </ThemeConfigProvider>
    </LocaleProvider>
  </ThemeProvider>,
);

function PrimaryFromQuery() {
  // A deployment's primary colour, as an appearance editor would set it.
  const { setPrimaryColor } = useThemeConfig();
  useEffect(() => setPrimaryColor(primary), [setPrimaryColor]);
  return null;
}
