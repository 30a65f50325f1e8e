import './style.css'
import { start_app } from './router'

if (import.meta.env.MODE === 'automation') {
  void import('./testing_hook').then((hook) => hook.install())
}

void start_app()
