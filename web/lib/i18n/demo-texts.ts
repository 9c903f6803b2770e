import type { Catalogue } from "./locales";

// The demo account's hint on the sign-in pages of a demo build.
const en = {
  title: "Demo account",
  body: "This build uses the local demo service. Sign in with:",
  email: "Email",
  password: "Password",
};

export type DemoTextKey = keyof typeof en;

export const DemoTexts: Catalogue<Record<DemoTextKey, string>> = {
  "en-US": en,
  "zh-CN": { title: "演示账号", body: "此版本连接本机的演示服务，可用以下账号登录：", email: "邮箱", password: "密码" },
  "zh-TW": { title: "示範帳號", body: "此版本連線本機的示範服務，可用以下帳號登入：", email: "電子郵件", password: "密碼" },
  ja: { title: "デモアカウント", body: "このビルドはローカルのデモサービスを使います。次のアカウントでログインできます：", email: "メールアドレス", password: "パスワード" },
  ko: { title: "데모 계정", body: "이 빌드는 로컬 데모 서비스를 사용합니다. 다음 계정으로 로그인하세요:", email: "이메일", password: "비밀번호" },
  ru: { title: "Демо-аккаунт", body: "Эта сборка работает с локальным демо-сервисом. Войдите с этими данными:", email: "Эл. почта", password: "Пароль" },
};
