export { default } from "../kit/next-link-stub";
