export { app_router } from './app_router'
export { create_app_router, routes } from './routes'
export { route_guard } from './route_guard'
export { start_app } from './start_app'
