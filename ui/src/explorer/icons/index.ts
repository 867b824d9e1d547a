export * from './iconClient'
export * from './iconPlanning'
export { default as ShellIconImg } from './ShellIconImg.vue'
export { default as CloudFileIcon } from './CloudFileIcon.vue'
