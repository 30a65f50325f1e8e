// A back office on a loopback port, reached through the pages' HTTP layer over
// Node's fetch: it records every sale push and answers it as the test says,
// down to the status line, the raw body and a connection dropped unanswered.
// Receipt requests get a card receipt, so no drawer opens.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'
import type { HttpDriver } from '../../platform/http'
import { node_http_driver } from './node_http'

export type Reply =
  | { status: number; body?: unknown; headers?: Record<string, string> }
  // Reads the push, then closes the connection without a word.
  | { drop: true }

export interface LocalBackoffice {
  origin: string
  driver: HttpDriver
  // The bodies of the pushes, in the order they arrived.
  pushes: Array<Record<string, unknown>>
  // Answer of the n-th push (from 0); default: accepted with `data.id` 500 + n.
  answer: (n: number) => Reply
  close(): Promise<void>
}

export function accepted_reply(id: number): Reply {
  return { status: 200, body: { success: true, message: 'Sale created', data: { id } } }
}

function read_body(request: IncomingMessage): Promise<string> {
  return new Promise((done, fail) => {
    const parts: Buffer[] = []
    request.on('data', (part: Buffer) => parts.push(part))
    request.on('end', () => done(Buffer.concat(parts).toString('utf-8')))
    request.on('error', fail)
  })
}

function write(response: ServerResponse, reply: Exclude<Reply, { drop: true }>): void {
  const text = reply.body === undefined ? '' : typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body)
  const json = reply.body !== undefined && typeof reply.body !== 'string'
  response.writeHead(reply.status, {
    ...(json ? { 'Content-Type': 'application/json' } : text !== '' ? { 'Content-Type': 'text/html' } : {}),
    ...reply.headers,
  })
  response.end(text)
}

export async function start_local_backoffice(): Promise<LocalBackoffice> {
  const office = { pushes: [] as Array<Record<string, unknown>>, answer: (n: number): Reply => accepted_reply(500 + n) }
  const server: Server = createServer(async (request, response) => {
    const body = await read_body(request)
    const url = request.url ?? ''
    if (request.method === 'POST' && url === '/pos/sales') {
      const n = office.pushes.length
      office.pushes.push(JSON.parse(body) as Record<string, unknown>)
      const reply = office.answer(n)
      if ('drop' in reply) {
        request.socket.destroy()
        return
      }
      return write(response, reply)
    }
    const receipt = /^\/pos\/sales\/(\d+)\/receipt$/.exec(url)
    if (request.method === 'GET' && receipt) {
      const sale = { id: Number(receipt[1]), reference_no: `posr-${receipt[1]}`, payment_mode: 'Card' }
      return write(response, { status: 200, body: { success: true, data: { sale } } })
    }
    write(response, { status: 404, body: { success: false, message: 'Not found' } })
  })
  await new Promise<void>((listening) => server.listen(0, '127.0.0.1', listening))
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  return Object.assign(office, {
    origin,
    driver: node_http_driver(origin),
    close: () =>
      new Promise<void>((closed) => {
        server.closeAllConnections()
        server.close(() => closed())
      }),
  })
}
