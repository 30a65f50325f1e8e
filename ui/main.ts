import './style.css'
import { start_app } from './router'

void start_app()
