// The component kit every page builds on. Import from "@/components/kit".
export { Badge, type BadgeTone } from "./badge";
export { PillButton, Spinner, type ButtonSize, type ButtonVariant, type PillButtonProps } from "./button";
export { Dialog, DialogClose, type DialogProps } from "./dialog";
export { illustrationKinds, PageIllustration, type CheckinArtState, type IllustrationKind, type PageIllustrationProps } from "./illustrations";
export { Menu, MenuItem, MenuRadioGroup, MenuRadioItem, MenuSeparator } from "./menu";
export { pageItems, pageSpan, PageSwitcher, type PageItem, type PageSwitcherProps, type PageSwitcherTexts } from "./page-switcher";
export { RadioList, type RadioListOption, type RadioListProps } from "./radio-list";
export { SegmentedControl, type SegmentedControlProps, type SegmentOption } from "./segmented";
export { Select, type SelectOption, type SelectProps } from "./select";
export { SettingsRow, SettingsSection, type SettingsRowLayout } from "./settings-layout";
export { ShortcutCard } from "./shortcut-card";
export { Switch, type SwitchProps } from "./switch";
export { TabPanel, Tabs, type TabItem, type TabsProps } from "./tabs";
export { TextArea, TextField, type TextAreaProps, type TextFieldProps } from "./text-field";
