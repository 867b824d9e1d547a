// Whether the document dialog is open and on which document. Apart from the renderer (document.ts), so that
// what opens the dialog does not bring the Markdown reader and the sanitiser into the page's first script.
import { reactive } from 'vue'

export const knowledgeDocState = reactive({ knowledgeDocOpen: false, knowledgeDocPath: '' })

export function openKnowledgeDoc(path: string): void {
  knowledgeDocState.knowledgeDocPath = path
  knowledgeDocState.knowledgeDocOpen = true
}

export function closeKnowledgeDoc(): void {
  knowledgeDocState.knowledgeDocOpen = false
  knowledgeDocState.knowledgeDocPath = ''
}
