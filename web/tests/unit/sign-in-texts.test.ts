import { describe, expect, it } from "vitest";
import { AppTexts } from "@/lib/i18n/app-texts";
import type { Locale } from "@/lib/i18n/locales";
import { WebsiteSignInTexts } from "@/lib/i18n/website-sign-in-texts";

type Tree = { [key: string]: unknown };
const at = (locale: Locale, path: string) => path.split(".").reduce<unknown>((node, key) => (node as Tree)?.[key], AppTexts[locale]);

// The texts the signed-out pages quote, byte for byte.
describe("signed-out pages' texts", () => {
  it.each([
    ["auth.welcome.title", "Welcome"],
    ["auth.welcome.description", "Choose how to continue to {brand}"],
    ["auth.welcome.website", "Sign in on the website"],
    ["auth.ui.alreadySignedIn", "Already signed in, opening dashboard"],
    ["auth.ui.loginSuccess", "Login successful"],
    ["auth.ui.registerSuccess", "Registration successful"],
    ["auth.ui.resetSuccess", "Password reset successful. Returning to login"],
    ["auth.ui.emailName", "Email name"],
    ["auth.ui.inviteRequired", "Invite code (Required)"],
    ["auth.ui.inviteOptional", "Invite code (Optional)"],
    ["auth.ui.confirmReset", "Confirm reset password"],
    ["auth.ui.emailCodeRequired", "Please enter the email verification code"],
    ["auth.ui.phoneRequired", "Please enter a phone number"],
    ["auth.ui.smsCodeRequired", "Please enter the SMS code"],
    ["auth.ui.inviteRequiredError", "Please enter the invite code"],
    ["auth.login.forgotPassword", "Forgot password?"],
    ["auth.login.errorEmailRequired", "Please enter your email address first"],
    ["auth.sign-up.errorEmailRequired", "Please enter your email address first"],
    ["auth.sign-up.errorPasswordMismatch", "Passwords do not match"],
    ["auth.sign-up.sending", "Sending"],
    ["auth.sign-up.codeSent", "Verification code sent"],
    ["auth.forgotPassword.emailPlaceholder", "Email address"],
    ["auth.forgotPassword.passwordPlaceholder", "New password"],
    ["auth.forgotPassword.confirmPasswordPlaceholder", "Confirm new password"],
    ["auth.forgotPassword.backToLogin", "Back to login"],
    ["auth.forgotPassword.backToLanding", "Back"],
    ["auth.forgotPassword.sending", "Sending"],
    ["auth.forgotPassword.codeSent", "Verification code sent"],
    ["auth.forgotPassword.errorEmailRequired", "Please enter your email address first"],
    ["auth.forgotPassword.errorPasswordMismatch", "Passwords do not match"],
  ])("%s is %j in English", (path, text) => {
    expect(at("en-US", path)).toBe(text);
  });

  const verify: [string, string, string][] = [
    ["loading", "Loading verification…", "正在加载验证组件…"],
    ["title", "Human verification", "人机验证"],
    ["description", "Please complete the verification below to continue. Verification is valid for {hours} hours.", "请完成下方验证以继续访问。验证结果有效期为 {hours} 小时。"],
    ["prompt", "Complete the verification below to continue.", "请完成下方验证以继续访问。"],
    ["button", "Start verification", "开始验证"],
    ["verifying", "Verifying...", "验证中..."],
    ["success", "Verified! Redirecting...", "验证通过！正在跳转..."],
    ["failed", "Verification failed, please try again", "验证失败，请重试"],
    ["retry", "Verify again", "重新验证"],
  ];
  it.each(verify)("common.verify.%s is %j and %j", (key, en, zh) => {
    expect(at("en-US", "common.verify." + key)).toBe(en);
    expect(at("zh-CN", "common.verify." + key)).toBe(zh);
  });

  it("holds the six sign-in-by-code texts in English and simplified Chinese, and the other locales' quoted ones", () => {
    expect(Object.values(WebsiteSignInTexts["en-US"])).toEqual([
      "Sign in on the website and enter this code within 5 minutes. Only approve your own request.",
      "Open website",
      "Cancel",
      "Sign-in declined",
      "Code expired. Please start again.",
      "Website sign-in unavailable. Try again.",
    ]);
    expect(Object.values(WebsiteSignInTexts["zh-CN"])).toEqual([
      "请在网站登录，5 分钟内输入此码。仅授权你本人发起的请求。",
      "打开授权页面",
      "取消",
      "已拒绝登录",
      "授权码已过期，请重新发起登录。",
      "暂时无法通过网站登录，请重试。",
    ]);
    expect(WebsiteSignInTexts["zh-TW"].declined).toBe("已拒絕登入");
    expect(WebsiteSignInTexts.ja.unavailable).toBe("サイトでログインできません。もう一度お試しください。");
    expect(WebsiteSignInTexts.ko.open).toBe("웹사이트 열기");
    expect(WebsiteSignInTexts.ru.expired).toBe("Срок действия кода истёк. Начните заново.");
  });
});
