export * from './iconClient'
export * from './iconPlanning'
export { default as CloudFileIcon } from './CloudFileIcon.vue'
