import { Suspense } from "react";
import { ProfilePage } from "@/components/profile/profile-page";

export default function Page() {
  return (
    <Suspense>
      <ProfilePage />
    </Suspense>
  );
}
