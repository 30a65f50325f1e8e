import { describe, expect, it } from 'vitest'
import { error_to_text, extract_server_sale_id, is_network_error } from './failures'

describe('what counts as a network failure', () => {
  it.each([
    ['error sending request for url (http://127.0.0.1:8787/api/pos/sales)', true],
    ['Network unreachable', true],
    ['TypeError: Failed to fetch', true],
    ['Database Connection lost', true],
    ['operation TIMED OUT', true],
    ['gateway timeout', true],
    ['DNS lookup failed', true],
    ['Insufficient stock', false],
    ['HTTP 500', false],
    ['JSON Parse error: Unrecognized token', false],
    ['FOREIGN KEY constraint failed', false],
    ['', false],
    [undefined, false],
  ])('%j → %s', (text, expected) => {
    expect(is_network_error(text)).toBe(expected)
  })
})

describe('the back office’s id of a pushed sale', () => {
  it.each<[string, unknown, number | null]>([
    ['data.id', { success: true, data: { id: 41, sale_id: 9 } }, 41],
    ['data.sale_id as numeric text', { success: true, data: { sale_id: '77' } }, 77],
    ['data.sale.id', { data: { sale: { id: 5 } } }, 5],
    ['sale.id', { sale: { id: '6' } }, 6],
    ['top-level id', { id: 8 }, 8],
    ['a null skips to the next place', { data: { id: null, sale_id: 12 } }, 12],
    ['the first present place decides, even when unusable', { data: { id: 'abc', sale_id: 12 } }, null],
    ['no id anywhere', { success: true, data: {} }, null],
    ['data is a list', { data: [{ id: 3 }] }, null],
    ['empty text', { data: { id: '' } }, null],
    ['hexadecimal text', { data: { id: '0x1A' } }, null],
    ['a boolean', { data: { id: true } }, null],
    ['no answer', null, null],
  ])('%s', (_, answer, expected) => {
    expect(extract_server_sale_id(answer)).toBe(expected)
  })
})

describe('the text of a failure', () => {
  const circular: Record<string, unknown> = {}
  circular.self = circular
  it.each<[string, unknown, string]>([
    ['an error with a message', new Error('Insufficient stock'), 'Insufficient stock'],
    ['an error without a message', new Error(''), 'Unknown error'],
    ['a record with a message', { message: 'refused' }, 'refused'],
    ['a bare text', 'error sending request for url (x)', 'error sending request for url (x)'],
    ['an empty bare text', '', ''],
    ['another value as JSON', { code: 3 }, '{"code":3}'],
    ['a number', 42, '42'],
    ['an empty record', {}, '[object Object]'],
    ['a value JSON cannot write', circular, '[object Object]'],
    ['nothing', undefined, 'undefined'],
  ])('%s', (_, failure, expected) => {
    expect(error_to_text(failure)).toBe(expected)
  })
})
