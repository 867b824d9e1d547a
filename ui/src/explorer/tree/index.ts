export { refreshFolderTree, treeRefreshCounter } from './treeModel'
export { default as FolderTree } from './FolderTree.vue'
