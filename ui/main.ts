import './style.css'
import { start_app } from './router/start_app'

void start_app()
