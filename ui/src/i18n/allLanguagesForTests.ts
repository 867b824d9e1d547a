// The page fetches a language's texts when it is first chosen; the unit tests switch languages at will, so
// every catalog is in before any test runs.
import { loadAllLanguages } from '.'

await loadAllLanguages()
