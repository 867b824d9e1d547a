import { call } from './client'

// The palette's configuration document as stored; the page normalises it (palette/runtimeSources.ts).
export const paletteGetConfig = () => call<unknown>('palette_get_config')
