import { bootstrapApp } from './bootstrap'
import { installContextMenuGuard, startStartupClock } from './boot/startupMarks'
import './styles.css'

startStartupClock()
installContextMenuGuard(document)
void bootstrapApp()
