// The router of the page: the routes in the address's fragment, behind a # sign.
import { createWebHashHistory, type Router } from 'vue-router'
import { create_app_router } from './routes'

export const app_router: Router = create_app_router(createWebHashHistory())
